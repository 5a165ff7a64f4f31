/*
 * Clips a segment by the Liang-Barsky method, narrowing the kept parameter range [t0, t1] edge by
 * edge, then moving both endpoints to it.
 */
#include "platform/base/SegmentClip.h"

#include <algorithm>

bool ClipSegment(double& ax, double& ay, double& bx, double& by, double minX, double minY, double maxX, double maxY)
{
    // Liang-Barsky: the parameter range of the segment that lies inside each edge.
    double t0 = 0, t1 = 1, dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - minX, maxX - ax, ay - minY, maxY - ay};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this edge is kept or dropped whole, by the side its start lies on.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // The new start waits in cx, cy because the new end still needs the old ax, ay.
    double cx = ax + t0 * dx, cy = ay + t0 * dy;
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax = cx;
    ay = cy;
    return true;
}
