// What a program with a window framework puts behind the common library's
// seams at start: the scrollable message dialog for the error presentation,
// the top-most crash box, and the shell's picture loading for the image
// loader. CeModule's constructor calls it; calling it again changes nothing.
#pragma once

void InstallToolkitServices();
