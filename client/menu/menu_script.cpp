#include "client/menu/menu_script.h"

#include <cmath>

const char* Menu_SliderText(float max, float value)
{
    static char text[11];
    text[0] = static_cast<char>(128);
    for (int i = 1; i < 9; i++) text[i] = static_cast<char>(129);
    text[9] = static_cast<char>(130);
    text[10] = '\0';

    // A maximum of 0 or less, or a value that gives no finite position, puts the knob at the
    // start; the position is limited while still a float, where any value converts safely.
    int index = 0;
    if (max > 0.0f) {
        float position = value / (max / 10.0f);
        if (std::isfinite(position)) {
            if (position < 0.0f) position = 0.0f;
            if (position > 9.0f) position = 9.0f;
            index = static_cast<int>(position);
        }
    }
    text[index] = static_cast<char>(131);
    return text;
}

// not built yet
void MenuScript_Init() {}
