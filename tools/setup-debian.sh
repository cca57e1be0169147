#!/bin/sh
# Installs the Debian packages that the build and the whole test suite need,
# where they are missing; with the argument "core" only those of the core
# (the library, the output layer and the driver TEST): CMake, make and g++.
# As root it runs apt-get; otherwise it prints the apt-get command to run and
# stops with status 1. With every package in place it does nothing.
#
#   build and test tools    cmake make g++ pkg-config libgtest-dev libgmock-dev
#                           libbenchmark-dev
#   the tool's grid and picture files, and ncdump for their tests
#                           libnetcdf-dev libhdf5-dev libdeflate-dev netcdf-bin
#                           libpng-dev
#   the Python package and its tests (numpy, pytest; xarray, Dask, pyresample
#   for the helpers)        python3-dev pybind11-dev python3-pybind11
#                           python3-numpy python3-pytest python3-xarray
#                           python3-dask python3-distributed python3-pyresample
#   the benchmarks' comparison with PROJ, the remap onto map projections
#                           libproj-dev
#   geonav remap's rasters, and GDAL, pyproj and netCDF4 for its tests
#                           libgdal-dev gdal-bin python3-gdal python3-pyproj
#                           python3-netcdf4
set -eu

packages="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libnetcdf-dev libhdf5-dev libdeflate-dev netcdf-bin libpng-dev
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-xarray
  python3-dask python3-distributed python3-pyresample
  libproj-dev libgdal-dev gdal-bin python3-gdal python3-pyproj python3-netcdf4"
if [ "${1:-}" = core ]; then
  packages="cmake make g++"
elif [ $# -gt 0 ]; then
  echo "usage: tools/setup-debian.sh [core]" >&2
  exit 2
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup-debian.sh: these Debian packages are missing; install them as root with" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
# shellcheck disable=SC2086 # one word per package
apt-get install -y --no-install-recommends $missing
