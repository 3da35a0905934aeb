# The Debian packages that building quob needs, for scripts/setup.sh and scripts/package.sh
# (sourced by both).
BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libxmp-dev libpng-dev zlib1g-dev libdeflate-dev libx11-dev
  libbenchmark-dev
  console-setup-linux scdoc
)
