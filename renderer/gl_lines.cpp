#include "renderer/gl_lines.h"

#include <GL/gl.h>

void R_DrawColouredLine(const float a[3], const float b[3], float red, float green, float blue)
{
    glDisable(GL_TEXTURE_2D);
    glColor3f(red, green, blue);
    glBegin(GL_LINES);
    glVertex3fv(a);
    glVertex3fv(b);
    glEnd();
    // The resting state's colour, so that the next textured pass is not tinted.
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}
