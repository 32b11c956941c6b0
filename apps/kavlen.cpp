// kavlen: installs LATEST.S19 into the 2 KB EEPROM of a 68HC811E2.
#include "program_main.h"

int main(int argc, char** argv) { return hc11::programMain(hc11::kavlenProfile, argc, argv); }
