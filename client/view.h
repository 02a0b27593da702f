#pragma once
// View calculation and colour shifts.
void View_Init();
