// Third-generation alias models as the entity pass draws them: the chosen frame of every mesh
// with its skin, unlit.
#include "client/client.h"
#include "models/alias3.h"
#include "models/model.h"
#include "renderer/gl_rentity.h"

#include <GL/gl.h>

void R_DrawB3AliasModel(ClientEntity* e)
{
    const auto* header = static_cast<const B3Header*>(Mod_Extradata(e->model));
    if (!header) return;
    // One flat grey over the skins: these models carry no normals the lighting could use.
    glColor4f(0.32f, 0.32f, 0.32f, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPushMatrix();
    R_TransformForEntity(e, 0);
    const B3Mesh* mesh = B3_FirstMesh(header);
    for (int m = 0; m < header->num_meshes; ++m, mesh = B3_NextMesh(mesh)) {
        int frame = 0, skin = 0;
        R_B3FrameAndSkin(e->frame, header->num_frames, e->skin, mesh->num_shaders, &frame, &skin);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(B3_MeshSkins(header, mesh)[skin]));
        const float* positions = B3_MeshPositions(header, mesh, frame);
        const float* st = B3_MeshTexCoords(mesh);
        const int* triangles = B3_MeshTriangles(mesh);
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < mesh->num_triangles * 3; ++i) {
            const int v = triangles[i];
            glTexCoord2f(st[v * 2], st[v * 2 + 1]);
            glVertex3fv(positions + v * 3);
        }
        glEnd();
    }
    glPopMatrix();
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}
