# The DOS build: the program's own sources, platform/dos and the
# freestanding runtime compiled for real mode (a 386 or later: the code
# carries operand- and address-size prefixes) and linked flat into .COM
# programs under build/dos. HAKOBU_REAL_MODE gives the platform's port and
# interrupt-flag primitives as inline instructions. Small copies and clears
# are unrolled moves, not rep-prefixed string instructions: as fast on a 386,
# and a processor with a translation cache (the emulated one) runs each
# repetition of a rep as a block of its own (a 10-byte clear per byte sent
# was 10 of the stream's 90 blocks a byte).
set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE DOS_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(DOS_CXX_FLAGS
  -m16 -march=i386 -std=c++20 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-pie -fno-threadsafe-statics -fno-stack-protector -fno-tree-loop-distribute-patterns
  -ffunction-sections -fdata-sections -fexec-charset=CP932 -Wall -Wextra -DHAKOBU_REAL_MODE
  -mstringop-strategy=unrolled_loop
  -nostdinc -nostdinc++ -isystem ${DOS_COMPILER_INCLUDE} -isystem ${CMAKE_SOURCE_DIR}/runtime/include
  -I${CMAKE_SOURCE_DIR})
if(HAKOBU_WERROR)
  list(APPEND DOS_CXX_FLAGS -Werror)
endif()

# Compiles each source once into build/dos/obj; out gets the objects.
function(dos_objects out)
  set(objects)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    set(obj ${DOS_DIR}/obj/${rel}.o)
    get_filename_component(obj_dir ${obj} DIRECTORY)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} DEPFILE ${obj}.d
      COMMENT "DOS: compiling ${rel}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# Links objects into build/dos/NAME.COM (its ELF image kept beside it).
function(dos_program name)
  set(elf ${DOS_DIR}/${name}.elf)
  set(com ${DOS_DIR}/${name}.COM)
  set(script ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
  add_custom_command(OUTPUT ${com}
    COMMAND ${CMAKE_LINKER} -m elf_i386 -T ${script} --gc-sections --no-warn-rwx-segments -o ${elf} ${ARGN}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${com}
    DEPENDS ${ARGN} ${script}
    COMMENT "DOS: linking ${name}.COM" VERBATIM)
endfunction()

sources_of(DOS_RUNTIME_SOURCES platform/dos runtime)
dos_objects(DOS_RUNTIME_OBJECTS ${DOS_RUNTIME_SOURCES})
dos_objects(DOS_PROGRAM_OBJECTS ${PROGRAM_SOURCES})
dos_program(HAKOBU ${DOS_PROGRAM_OBJECTS} ${DOS_RUNTIME_OBJECTS})

# The DOSBox tests' own check program, on the runtime and the platform's
# DOS calls alone.
set(DOS_PLATFORM_OBJECTS ${DOS_PROGRAM_OBJECTS})
list(FILTER DOS_PLATFORM_OBJECTS INCLUDE REGEX "/obj/platform/[^/]*$")
dos_objects(DOS_IRQ_STATE_OBJECTS ${CMAKE_SOURCE_DIR}/tests/dosbox/irq_state.cpp)
dos_program(IRQSTATE ${DOS_IRQ_STATE_OBJECTS} ${DOS_PLATFORM_OBJECTS} ${DOS_RUNTIME_OBJECTS})

# WAIT.COM, for a batch file that ends DOSBox: the line's last bytes first.
dos_objects(DOS_WAIT_OBJECTS ${CMAKE_SOURCE_DIR}/dos_tools/wait.cpp)
dos_program(WAIT ${DOS_WAIT_OBJECTS} ${DOS_PLATFORM_OBJECTS} ${DOS_RUNTIME_OBJECTS})

add_custom_target(dos ALL DEPENDS ${DOS_DIR}/HAKOBU.COM ${DOS_DIR}/IRQSTATE.COM ${DOS_DIR}/WAIT.COM)

# make install: the DOS program and WAIT.COM beside the tools' data, where
# hakobu --run looks for a program the current folder lacks.
include(GNUInstallDirs)
install(FILES ${DOS_DIR}/HAKOBU.COM ${DOS_DIR}/WAIT.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/hakobu)
