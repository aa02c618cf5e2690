# Dependencies come from Debian's packages (installed by ./dev deps). Each is found once here
# and used through an imported target; folders link the targets they need.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(GTest REQUIRED)

# zev_pkg(<Name> <pkg-config module>...) makes PkgConfig::<Name> on first use.
macro(zev_pkg name)
    if(NOT TARGET PkgConfig::${name})
        pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
    endif()
endmacro()

# cpp-httplib is a compiled library on Debian: its pkg-config flags change class layouts, so every
# user must take them from here.
zev_pkg(HTTPLIB cpp-httplib)
