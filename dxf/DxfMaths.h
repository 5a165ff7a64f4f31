#pragma once
// The maths of the drawing model: a three-component point that serves as point and vector, the
// 4 x 4 matrices that place entities (points are row vectors, so the translation lies in the
// fourth row), the arbitrary-axis rule for object coordinate systems, per-axis extents and the
// small text formatters of the entity descriptions.

#include <string>

struct xyz_point {
    double x = 0, y = 0, z = 0;
};

struct matrix_4x4 {
    double m[4][4];
};

extern const xyz_point origin_xyz;
extern const xyz_point wcs_y_axis;
extern const xyz_point wcs_z_axis;
extern const matrix_4x4 identity_matrix;

xyz_point make_xyz(double x, double y, double z);
// Exact comparison, no tolerance.
bool same_xyz(const xyz_point& a, const xyz_point& b);
xyz_point xyz_minus(const xyz_point& a, const xyz_point& b);
xyz_point xyz_plus(const xyz_point& a, const xyz_point& b);
xyz_point normalise_xyz(const xyz_point& v);
xyz_point cross_xyz(const xyz_point& a, const xyz_point& b);
double plan_distance(const xyz_point& a, const xyz_point& b);
double plan_distance_sq(const xyz_point& a, const xyz_point& b);
// Each axis on its own: the stored value moves only when p is strictly beyond it.
void raise_max(xyz_point& max, const xyz_point& p);
void lower_min(xyz_point& min, const xyz_point& p);
double smaller_of(double a, double b);

matrix_4x4 matrix_rot_z(double c, double s);
matrix_4x4 matrix_scale(const xyz_point& factors);
matrix_4x4 matrix_shift(const xyz_point& offset);
matrix_4x4 matrix_from_axes(const xyz_point& ax, const xyz_point& ay, const xyz_point& az);
// out := a x b: the transform that applies a first and b second. out must be neither.
void matrix_product(const matrix_4x4& a, const matrix_4x4& b, matrix_4x4& out);
// The placement of an entity (own) inside what encloses it (parent); nil stands for the
// identity. With two matrices the product lands in one shared buffer that the next such call
// overwrites, so callers use the result at once.
const matrix_4x4* matrix_chain(const matrix_4x4* own, const matrix_4x4* parent);
// (x, y, z, 1) x m.
xyz_point apply_matrix(const matrix_4x4& m, const xyz_point& p);

// The arbitrary-axis rule: false (no matrix, the identity) for the world Z axis, else the
// object-to-world matrix of the extrusion n (a unit vector).
bool ocs_matrix(const xyz_point& n, matrix_4x4& out);

// 3 decimals, 7 significant digits ("12.500").
std::string real_text(double v);
// "(x, y, z)" with 2 decimals each.
std::string xyz_text(const xyz_point& p);
std::string flag_text(bool b);
