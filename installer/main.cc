#include "entry.h"
#include "window_dialogs.h"

int main(int argc, char** argv) { return drovelMain(argc, argv, openDialogs); }
