#include "dialogs.h"
#include "entry.h"

int main(int argc, char** argv) { return drovelMain(argc, argv, openDialogs); }
