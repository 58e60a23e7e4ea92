# `make package`: a Debian package of the installed files. Depends come from dpkg-shlibdeps for
# the libraries the program links; the libraries it loads at run time on first use do not appear
# among its NEEDED entries, so their packages are listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivue)
set(CPACK_PACKAGE_VENDOR "Lumivue developers")
# The project's role address, never a person's: it is the package's Maintainer and signs the
# changelog (desktop/changelog.in).
set(LUMIVUE_PACKAGE_MAINTAINER "Lumivue developers <lumivue-devel@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${LUMIVUE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slide show player")
# Lines of the extended description end in \n: Debian wants them under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Lumivue plays finished slide shows full screen: pictures over painted\n\
backgrounds, captions, transition effects, two sound channels, timing rules\n\
and schedules, with back, forward, pause and a Go To Slide dialog.\n\
It plays free-standing shows, show archives and show files, and packs,\n\
renders and exports them (as .mp4, .mkv or .webm videos).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (make test-arm64) packages for its target, not for the machine it is built on.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# library=package of every library the program may load on first use (lazyload/); at package
# time those that are not among the program's NEEDED entries are added to Depends. What nothing
# links is always added: plug-ins (ImageMagick's WMF coder; Qt's TIFF and WebP formats, which
# render writes) and the caption fonts (Liberation, metric-compatible with the fonts that shows
# name, so captions keep their width).
set(LUMIVUE_RUNTIME_LIBRARIES
  libmpv.so.2=libmpv2 libavformat.so.59=libavformat59 libavcodec.so.59=libavcodec59
  libswresample.so.4=libswresample4 libavutil.so.57=libavutil57 libswscale.so.6=libswscale6
  libSDL2-2.0.so.0=libsdl2-2.0-0 libMagickCore-6.Q16.so.6=libmagickcore-6.q16-6
  libturbojpeg.so.0=libturbojpeg0 libzip.so.4=libzip4)
set(LUMIVUE_PLUGIN_PACKAGES libmagickcore-6.q16-6-extra qt6-image-formats-plugins fonts-liberation2)
set(LUMIVUE_RUNTIME_PACKAGES ${LUMIVUE_PLUGIN_PACKAGES})
foreach(pair IN LISTS LUMIVUE_RUNTIME_LIBRARIES)
  string(REGEX REPLACE ".*=" "" package "${pair}")
  list(APPEND LUMIVUE_RUNTIME_PACKAGES ${package})
endforeach()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDepends.cmake)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CPackDepends.cmake CONTENT "
# Written by cmake/Package.cmake; read by cpack.
execute_process(COMMAND \"${LUMIVUE_READELF}\" -d \"$<TARGET_FILE:lumivue>\" OUTPUT_VARIABLE dynamic)
set(depends \"${LUMIVUE_PLUGIN_PACKAGES}\")
foreach(pair ${LUMIVUE_RUNTIME_LIBRARIES})
  string(REGEX REPLACE \"=.*\" \"\" library \"\${pair}\")
  string(REGEX REPLACE \".*=\" \"\" package \"\${pair}\")
  string(FIND \"\${dynamic}\" \"[\${library}]\" needed)
  if(needed EQUAL -1)
    list(APPEND depends \${package})
  endif()
endforeach()
list(JOIN depends \", \" CPACK_DEBIAN_PACKAGE_DEPENDS)
")
# The Wayland platform plugin: without it Qt plays through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
