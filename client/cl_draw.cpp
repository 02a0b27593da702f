/*
 * Fills the 2D drawing table with the renderer's functions, as a start-up default whose entries
 * can be replaced while running.
 */
#include "client/cl_draw.h"

#include "renderer/gl_draw.h"

namespace {
Picture* OutsidePicture(const char* path) { return Draw_CachePic(path, true); }
}  // namespace

const ClientDrawing& Client_RendererDrawing()
{
    // Entries are matched by position, so their order must follow the members of ClientDrawing.
    static const ClientDrawing drawing = {
        Draw_WadPicture, Draw_CachePic,     OutsidePicture,   Draw_Picture,     Draw_PictureAlpha,       Draw_Glyph,
        Draw_ColorText,  Draw_AltText,      Draw_ScaledText,  Draw_FillColor,          Draw_DimScreen,
        Draw_ConsoleBackdrop, Draw_SetColor, Draw_SetTextureModulate, Draw_PlayerPreview, Draw_BeginPoints,
        Draw_Point,      Draw_EndPoints,    Draw_StretchPicture,
    };
    return drawing;
}

ClientDrawing Client_Drawing = Client_RendererDrawing();
