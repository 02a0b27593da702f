/*
 * Gives the texture manager a table of functions that carry its binds, images and filter settings
 * to OpenGL.
 */
#include "renderer/gl_texupload.h"

#include <GL/gl.h>

namespace {

void OpenGL_Bind(int texnum) { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum)); }

// Acts on the texture bound last, so OpenGL_Bind must come first.
void OpenGL_Image(int level, int components, int width, int height, const unsigned char* rgba)
{
    glTexImage2D(GL_TEXTURE_2D, level, components, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void OpenGL_Filters(int min_filter, int mag_filter)
{
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(min_filter));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(mag_filter));
}

}  // namespace

// Initialised by position, so the order must match TextureBackend's fields.
const TextureBackend TextureBackend_OpenGL = {OpenGL_Bind, OpenGL_Image, OpenGL_Filters};

void GL_UseTextureUpload() { GL_SetTextureBackend(&TextureBackend_OpenGL); }
