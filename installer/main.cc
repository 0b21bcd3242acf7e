#include "window/dialogs.h"
#include "installer/entry.h"

int main(int argc, char** argv) { return drovelMain(argc, argv, openDialogs); }
