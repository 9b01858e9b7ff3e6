# vda.pc finds the prefix from where it lies (${pcfiledir}), so it follows
# `cmake --install --prefix`, DESTDIR staging and a moved tree alike; a
# prefix written at configure time would be wrong for all three.
set(_vda_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${_vda_pc_dir}")
  # The file lies outside any prefix: only absolute paths can name the rest.
  set(VDA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _vda_pc_up "/${_vda_pc_dir}" "/")
  string(REGEX REPLACE "/$" "" _vda_pc_up "${_vda_pc_up}")
  set(VDA_PC_PREFIX "\${pcfiledir}/${_vda_pc_up}")
endif()
foreach(_vda_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_vda_dir}}")
    set(VDA_PC_${_vda_dir} "${CMAKE_INSTALL_${_vda_dir}}")
  else()
    set(VDA_PC_${_vda_dir} "\${prefix}/${CMAKE_INSTALL_${_vda_dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vda.pc.in ${PROJECT_BINARY_DIR}/vda.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vda.pc DESTINATION ${_vda_pc_dir})
