# Delay-loaded Windows DLLs. The window program needs the network, the open dialog and the shell only
# when the user does something, yet importing them the usual way makes every start load them and
# everything they pull in: under Wine that alone made the program start about 1.5 times slower and use
# about 1.5 times the memory of a bare window. A delay-import library resolves each function on its
# first call instead (LoadLibrary + GetProcAddress by the run-time's __delayLoadHelper2), so the DLL
# loads when it is first used, on whatever thread uses it.
#
#   qw_delay_load_library(<name>)   defines the target qw_delay_<name> to link instead of <name>.
function(qw_delay_load_library name)
  find_library(QW_IMPORT_LIBRARY_${name} ${name} REQUIRED)
  set(folder ${CMAKE_BINARY_DIR}/delay-load)
  set(definitions ${folder}/${name}.def)
  set(library ${folder}/libdelay_${name}.a)
  if(NOT EXISTS ${library})
    file(MAKE_DIRECTORY ${folder})
    # The DLL's exports, as its ordinary import library names them (__imp_<function>).
    execute_process(COMMAND ${CMAKE_NM} ${QW_IMPORT_LIBRARY_${name}} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE ${definitions} "LIBRARY ${name}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${definitions} --output-delaylib ${library}
                            --dllname ${name}.dll
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(qw_delay_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(qw_delay_${name} PROPERTIES IMPORTED_LOCATION ${library})
endfunction()
