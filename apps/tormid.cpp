// tormid: installs LATEST.S19 into the 512-byte EEPROM of a 68HC11A1.
#include "program_main.h"

int main(int argc, char** argv) { return hc11::programMain(hc11::tormidProfile, argc, argv); }
