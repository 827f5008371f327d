# What a desktop expects of an installed application beside the program
# (installed from src/): a menu entry and the icon in the hicolor theme.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/cmake/verdalune.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The bundle icons under the one name the menu entry asks for. The @2x file
# is the 128 icon for doubled scale and doubles as the plain 256 size.
set(VL_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/icons/32x32.png
        DESTINATION ${VL_ICON_DIR}/32x32/apps RENAME verdalune.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128.png
        DESTINATION ${VL_ICON_DIR}/128x128/apps RENAME verdalune.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png
        DESTINATION ${VL_ICON_DIR}/128x128@2/apps RENAME verdalune.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png
        DESTINATION ${VL_ICON_DIR}/256x256/apps RENAME verdalune.png)
