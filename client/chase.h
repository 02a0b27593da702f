#pragma once
// Client collision and chase view.
void Chase_Register();
