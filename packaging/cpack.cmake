# A Debian package: `cpack -G DEB` in the build folder (or `make package`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kousuan)
set(CPACK_PACKAGE_VENDOR "kousuan")
set(CPACK_PACKAGE_CONTACT "kousuan maintainers <maintainers@kousuan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "小学整数加减练习: add and subtract drill for primary-school pupils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the Qt libraries, by dpkg-shlibdeps
# Without a CJK font every Chinese character would show as an empty box.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
include(CPack)
