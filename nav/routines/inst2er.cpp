// INST2ER: turns the orbital frame into the instrument frame by the attitude
// rotation, OUTMAT = ORBMAT x Rx(ROLL) x Ry(PITCH) x Rz(YAW).
//
//   ROLL    in   single  rotation about the first axis, rad
//   PITCH   in   single  rotation about the second axis, rad
//   YAW     in   single  rotation about the third axis, rad
//   ORBMAT  in   double (3,3)  frame to be rotated, column-major
//   OUTMAT  out  double (3,3)  ORBMAT x ATTMAT; its columns are the
//                instrument axes in the coordinates of ORBMAT's frame
//
// No status. Reads and writes no block member (LMODEL passes ELCOMM's
// INSTMAT as OUTMAT).
#include "geonav.h"
#include "numerics.h"

namespace geonav {

void INST2ER(const float &ROLL, const float &PITCH, const float &YAW, const Mat33 &ORBMAT,
             Mat33 &OUTMAT) {
  using namespace num;

  // sines and cosines of the three attitude angles
  const float sr = F(SIN(ROLL));
  const float cr = F(COS(ROLL));
  const float sp = F(SIN(PITCH));
  const float cp = F(COS(PITCH));
  const float sy = F(SIN(YAW));
  const float cy = F(COS(YAW));

  // attitude matrix Rx(ROLL) Ry(PITCH) Rz(YAW)
  Mat33 ATTMAT;
  ATTMAT(1, 1) = D(ext(cy) * cp);
  ATTMAT(2, 1) = D(ext(cy) * sp * sr + ext(sy) * cr);
  ATTMAT(3, 1) = D(ext(sy) * sr - ext(cy) * sp * cr);
  ATTMAT(1, 2) = D(-(ext(sy) * cp));
  ATTMAT(2, 2) = D(ext(cy) * cr - ext(sp) * sr * sy);
  ATTMAT(3, 2) = D(ext(cy) * sr + ext(sy) * sp * cr);
  ATTMAT(1, 3) = D(ext(sp));
  ATTMAT(2, 3) = D(-(ext(cp) * sr));
  ATTMAT(3, 3) = D(ext(cp) * cr);

  // rotated frame ORBMAT x ATTMAT, each element summed over k = 1, 2, 3
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) {
      OUTMAT(i, j) = D(ext(ORBMAT(i, 1)) * ATTMAT(1, j) + ext(ORBMAT(i, 2)) * ATTMAT(2, j) +
                       ext(ORBMAT(i, 3)) * ATTMAT(3, j));
    }
  }
}

} // namespace geonav
