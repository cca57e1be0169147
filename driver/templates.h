// Record templates of the test driver's report statements, by statement
// number. The runs of blanks between descriptors belong to the templates; they
// lie outside quoted text and do not change the output. Each template is
// written as adjacent literals broken after those runs.
#ifndef GEONAV_DRIVER_TEMPLATES_H
#define GEONAV_DRIVER_TEMPLATES_H

#include <string_view>

namespace geonav::templates {

// clang-format off
inline constexpr std::string_view FMT209 = "(1X,'EPOCH TIME test =',F15.5)";
inline constexpr std::string_view FMT216 =
    "(//1X,'IMC =',I2,3X,'SUBSATELLITE LAT =',                    "
    "F7.4,3X,'LON =',F9.4)";
inline constexpr std::string_view FMT222 =
    "(/1X,'INSTRUMENT =',I2/                                      "
    "/3X,'LAT/LON TO LINE/PIXEL TRANSFORMATION:'/                      "
    "5X,'LAT =',F8.4,4X,'LON =',F9.4)";
inline constexpr std::string_view FMT228 =
    "(5X,'N-S =',F7.4,5X,'E-W =',F7.4/                            "
    "5X,'LINE =',F9.2,2X,'PIXEL =',F9.2)";
inline constexpr std::string_view FMT233 =
    "(3X,'LINE/PIXEL TO LAT/LON TRANSFORMATION:'/                 "
    "5X,'LINE =',F9.2,2X,'PIXEL =',F9.2/                               "
    "5X,'N-S =',F7.4,5X,'E-W =',F7.4)";
inline constexpr std::string_view FMT236 = "(5X,'LAT =',F8.4,4X,'LON =',F9.4)";
inline constexpr std::string_view FMT244 =
    "(/3X,'CYCLES/INCREMENTS TO LAT/LON TRANSFORMATION:'/         "
    "5X,'E-W CYCLES/INCREMENTS =',I2,',',I5/                           "
    "5X,'N-S CYCLES/INCREMENTS =',I2,',',I5/                           "
    "5X,'E-W SERVO ERROR =',F7.2,' (mrad)'/                            "
    "5X,'N-S SERVO ERROR =',F7.2,' (mrad)')";
inline constexpr std::string_view FMT245 =
    "(/5X,'DETECTOR',6X,'#1',6X,'#2',6X,'#3',6X,'#4'/             "
    "5X,'E-W OFFSET',4F8.2,' (mrad)'/                                  "
    "5X,'N-S OFFSET',4F8.2,' (mrad)'/)";
inline constexpr std::string_view FMT246 = "(5X,'DETECTOR #',I1,3X,'LAT =',F8.4,2X,'LON =',F9.4)";
// clang-format on

} // namespace geonav::templates

#endif
