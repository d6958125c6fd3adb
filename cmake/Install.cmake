# `cmake --install`: the libraries, the public headers and the package VelDataStore, whose one target is Vel::Platform.
include(CMakePackageConfigHelpers)

# The modules are found by lying beside the platform library.
get_property(modules GLOBAL PROPERTY VEL_MODULES)
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(${modules} PROPERTIES INSTALL_RPATH $ORIGIN)
set_target_properties(velregsvr PROPERTIES INSTALL_RPATH $ORIGIN/${bin_to_lib})

install(TARGETS VelPlatform EXPORT VelDataStore INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${modules} velregsvr LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vel ${PROJECT_BINARY_DIR}/include/vel TYPE INCLUDE FILES_MATCHING PATTERN *.h PATTERN *.idl)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/VelDataStore)
write_basic_package_version_file(VelDataStoreConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT VelDataStore NAMESPACE Vel:: FILE VelDataStoreConfig.cmake DESTINATION ${package_folder})
install(FILES ${PROJECT_BINARY_DIR}/VelDataStoreConfigVersion.cmake DESTINATION ${package_folder})
