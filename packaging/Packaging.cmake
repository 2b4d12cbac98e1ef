# The Debian package (cpack -G DEB, run by scripts/package). The program folder
# is /opt/kestrix as for a self-contained install, but without a store: the
# package's postinst makes the shared store in KESTRIX_SYSTEM_STORE_DIR. What
# only a package installs (links in /usr/bin, man pages, completion, the
# systemd unit, the documentation) is the component "system", which a plain
# `cmake --install` leaves out.
set(KESTRIX_PACKAGE_PREFIX /opt/kestrix)
set(KESTRIX_MAINTAINER "Kestrix maintainers <kestrix@zizudove.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(pkg ${CMAKE_BINARY_DIR}/package)
set(src ${CMAKE_SOURCE_DIR}/packaging)

foreach(file kestrix.service debian/postinst debian/prerm debian/postrm debian/copyright debian/changelog
             kestrix.1 kestrix-run.1)
  configure_file(${src}/${file}.in ${pkg}/${file} @ONLY)
endforeach()
# The desktop entry names the program where the package puts it.
function(kestrix_package_desktop_entry)
  set(CMAKE_INSTALL_PREFIX ${KESTRIX_PACKAGE_PREFIX})
  configure_file(${CMAKE_SOURCE_DIR}/resources/kestrix.desktop.in ${pkg}/kestrix.desktop @ONLY)
endfunction()
kestrix_package_desktop_entry()
file(CHMOD ${pkg}/debian/postinst ${pkg}/debian/prerm ${pkg}/debian/postrm
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian keeps man pages and changelogs compressed, without a time stamp in
# the gzip header so that a rebuild gives the same bytes.
set(compressed)
foreach(file kestrix.1 kestrix-run.1 debian/changelog)
  add_custom_command(OUTPUT ${pkg}/${file}.gz
    COMMAND sh -c "gzip -9nc \"$1\" > \"$1.gz\"" sh ${pkg}/${file}
    DEPENDS ${pkg}/${file}
    VERBATIM)
  list(APPEND compressed ${pkg}/${file}.gz)
endforeach()
add_custom_target(kestrix_package_files ALL DEPENDS ${compressed})

# Links in /usr/bin to the programs in the program folder (another top-level
# folder, so the links are absolute).
file(MAKE_DIRECTORY ${pkg}/bin)
foreach(program kestrix kestrix-run)
  file(CREATE_LINK ${KESTRIX_PACKAGE_PREFIX}/${program} ${pkg}/bin/${program} SYMBOLIC)
endforeach()

install(FILES ${pkg}/bin/kestrix ${pkg}/bin/kestrix-run DESTINATION /usr/bin COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${pkg}/kestrix.1.gz ${pkg}/kestrix-run.1.gz DESTINATION /usr/share/man/man1
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${src}/kestrix-run.bash DESTINATION /usr/share/bash-completion/completions RENAME kestrix-run
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${pkg}/kestrix.service DESTINATION /lib/systemd/system COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${pkg}/kestrix.desktop DESTINATION /usr/share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/kestrix.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${pkg}/debian/copyright ${pkg}/debian/changelog.gz DESTINATION /usr/share/doc/kestrix
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${src}/debian/Kestrix.conf DESTINATION /etc/kestrix/zizudove COMPONENT system EXCLUDE_FROM_ALL)
# Alerting rules for Prometheus, for a site to copy beside its prometheus.yml.
install(FILES ${src}/prometheus/kestrix-alerts.yml DESTINATION /usr/share/kestrix/prometheus
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${src}/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME kestrix
        COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrix)
set(CPACK_PACKAGE_VENDOR zizudove)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps Oracle datafiles checked for block corruption")
set(CPACK_PACKAGE_DESCRIPTION "Kestrix for Oracle keeps datafile checks in named tasklists and runs them
one at a time through Oracle's DBVERIFY utility (dbv), with a live
percentage. It keeps the output of every run, judges each run (clean,
corrupt, error), alerts on corruption, runs tasklists on a schedule and
writes the logs of the last hour or day to text or HTML files.
kestrix is the window; kestrix-run runs the same checks from a terminal,
cron, systemd or a monitoring system. The members of group kestrix share
one store in ${KESTRIX_SYSTEM_STORE_DIR}.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${KESTRIX_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# One package of the program folder and the system's files; the store of a
# self-contained folder (component "folder") is left out.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program system)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRIX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plug-ins, so dpkg-shlibdeps cannot see them: the SQLite driver,
# the X11 platform and SVG icons; and the PostgreSQL driver for a store that
# several hosts share.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, qt6-qpa-plugins, libqt6svg6")
# libsecret: QtKeychain loads it to reach the Secret Service, where the
# passwords of database logins are kept.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkg}/debian/postinst ${pkg}/debian/prerm ${pkg}/debian/postrm
    ${src}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
