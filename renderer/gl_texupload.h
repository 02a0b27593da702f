#pragma once
// The texture manager's uploads into OpenGL.
#include "models/texman.h"

extern const TextureBackend TextureBackend_OpenGL;

// Sends the texture manager's uploads to OpenGL; called once a context is current.
void GL_UseTextureUpload();
