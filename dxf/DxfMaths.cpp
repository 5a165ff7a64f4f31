/*
 * Vector and matrix helpers for the entities. Points are row vectors multiplied on the left, so
 * matrix_shift writes into row 3 and matrix_product(a, b) applies a first. matrix_chain puts an
 * entity's matrix together with the one handed down into a single static buffer shared by every
 * caller. ocs_matrix builds object-to-world axes from an extrusion by the arbitrary-axis rule.
 */
#include "dxf/DxfMaths.h"

#include "platform/base/SysUtils.h"

#include <cmath>

const xyz_point origin_xyz{0, 0, 0};
const xyz_point wcs_y_axis{0, 1, 0};
const xyz_point wcs_z_axis{0, 0, 1};
const matrix_4x4 identity_matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {
// The one result slot of matrix_chain; a nested chain call overwrites the matrix a caller still
// points at.
matrix_4x4 chain_buffer;
}

xyz_point make_xyz(double x, double y, double z) { return xyz_point{x, y, z}; }

bool same_xyz(const xyz_point& a, const xyz_point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

xyz_point xyz_minus(const xyz_point& a, const xyz_point& b) { return xyz_point{a.x - b.x, a.y - b.y, a.z - b.z}; }

xyz_point xyz_plus(const xyz_point& a, const xyz_point& b) { return xyz_point{a.x + b.x, a.y + b.y, a.z + b.z}; }

xyz_point normalise_xyz(const xyz_point& v)
{
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return xyz_point{v.x / len, v.y / len, v.z / len};
}

xyz_point cross_xyz(const xyz_point& a, const xyz_point& b)
{
    return xyz_point{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double plan_distance(const xyz_point& a, const xyz_point& b) { return std::sqrt(plan_distance_sq(a, b)); }

// No square root: enough for comparing distances.
double plan_distance_sq(const xyz_point& a, const xyz_point& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

void raise_max(xyz_point& max, const xyz_point& p)
{
    if (p.x > max.x)
        max.x = p.x;
    if (p.y > max.y)
        max.y = p.y;
    if (p.z > max.z)
        max.z = p.z;
}

void lower_min(xyz_point& min, const xyz_point& p)
{
    if (p.x < min.x)
        min.x = p.x;
    if (p.y < min.y)
        min.y = p.y;
    if (p.z < min.z)
        min.z = p.z;
}

double smaller_of(double a, double b) { return a < b ? a : b; }

// With c = 0 and s = 1, apply_matrix takes (1, 0, 0) to (0, -1, 0).
matrix_4x4 matrix_rot_z(double c, double s)
{
    matrix_4x4 r = identity_matrix;
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    return r;
}

matrix_4x4 matrix_scale(const xyz_point& f)
{
    matrix_4x4 r = identity_matrix;
    r.m[0][0] = f.x;
    r.m[1][1] = f.y;
    r.m[2][2] = f.z;
    return r;
}

matrix_4x4 matrix_shift(const xyz_point& d)
{
    matrix_4x4 r = identity_matrix;
    // Shift (2, 3, 0) takes (1, 1, 0) to (3, 4, 0) through the fourth row.
    r.m[3][0] = d.x;
    r.m[3][1] = d.y;
    r.m[3][2] = d.z;
    return r;
}

matrix_4x4 matrix_from_axes(const xyz_point& ax, const xyz_point& ay, const xyz_point& az)
{
    matrix_4x4 r = identity_matrix;
    // Row i is where apply_matrix sends unit axis i: (1, 0, 0) lands on ax.
    const xyz_point* rows[3] = {&ax, &ay, &az};
    for (int i = 0; i < 3; ++i) {
        r.m[i][0] = rows[i]->x;
        r.m[i][1] = rows[i]->y;
        r.m[i][2] = rows[i]->z;
    }
    return r;
}

void matrix_product(const matrix_4x4& a, const matrix_4x4& b, matrix_4x4& out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            // out is written while a and b are still being read, so it must alias neither.
            out.m[i][j] = s;
        }
}

const matrix_4x4* matrix_chain(const matrix_4x4* own, const matrix_4x4* parent)
{
    // With one side nil the other pointer is returned as it is, with no copy; only two matrices
    // use the buffer.
    if (!own)
        return parent;
    if (!parent)
        return own;
    matrix_product(*own, *parent, chain_buffer);
    return &chain_buffer;
}

// Fourth column ignored: w is taken as 1.
xyz_point apply_matrix(const matrix_4x4& m, const xyz_point& p)
{
    return xyz_point{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                     p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                     p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

bool ocs_matrix(const xyz_point& n, matrix_4x4& out)
{
    if (same_xyz(n, wcs_z_axis))
        return false;
    // Near the world Z axis the cross product with it degenerates, so the Y axis is used.
    const double limit = 1.0 / 64.0;
    // For n = (0, 0, -1), ax = cross((0, 1, 0), n) = (-1, 0, 0), and ay below is (0, 1, 0), so X
    // is mirrored.
    const xyz_point ax = (std::fabs(n.x) < limit && std::fabs(n.y) < limit) ? normalise_xyz(cross_xyz(wcs_y_axis, n))
                                                                            : normalise_xyz(cross_xyz(wcs_z_axis, n));
    // n × ax completes a right-handed frame with n as Z.
    const xyz_point ay = normalise_xyz(cross_xyz(n, ax));
    out = matrix_from_axes(ax, ay, n);
    return true;
}

std::string real_text(double v) { return FloatToStrF(v, ffFixed, 7, 3); }

std::string xyz_text(const xyz_point& p)
{
    return "(" + FloatToStrF(p.x, ffFixed, 7, 2) + ", " + FloatToStrF(p.y, ffFixed, 7, 2) + ", " +
           FloatToStrF(p.z, ffFixed, 7, 2) + ")";
}

std::string flag_text(bool b) { return b ? "TRUE" : "FALSE"; }
