#pragma once
// Cutting a line segment to an upright box, for the plotter driver (the page), the plot-file
// converter (HP-GL input windows) and the plot replay (what a device context takes). Plain arithmetic: programs that draw nothing on the screen
// link it without the graphics libraries.

// Cuts the segment a-b to the box [minX, maxX] x [minY, maxY]; false when nothing of it is
// inside.
bool ClipSegment(double& ax, double& ay, double& bx, double& by, double minX, double minY, double maxX, double maxY);
