# Header-only libraries from Debian live in /usr/include, which must never be on the mingw include
# path (glibc's headers would shadow the Windows runtime's). Each one gets a folder of its own in the
# build tree that links to just that library, usable by both targets.
set(QW_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party_include)
file(MAKE_DIRECTORY ${QW_THIRD_PARTY_INCLUDE})
foreach(header_dir nlohmann)
  if(NOT EXISTS ${QW_THIRD_PARTY_INCLUDE}/${header_dir})
    file(CREATE_LINK /usr/include/${header_dir} ${QW_THIRD_PARTY_INCLUDE}/${header_dir} SYMBOLIC)
  endif()
endforeach()
if(NOT EXISTS ${QW_THIRD_PARTY_INCLUDE}/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
add_library(qw_nlohmann_json INTERFACE)
target_include_directories(qw_nlohmann_json SYSTEM INTERFACE ${QW_THIRD_PARTY_INCLUDE})

# stb_image (libstb-dev): PNG, JPEG and BMP decoding for the offline engine, header only.
if(NOT EXISTS /usr/include/stb/stb_image.h)
  message(FATAL_ERROR "stb/stb_image.h not found: install libstb-dev")
endif()
set(QW_STB_INCLUDE ${CMAKE_BINARY_DIR}/third_party_include_stb)
file(MAKE_DIRECTORY ${QW_STB_INCLUDE}/stb)
# Debian's stb_image (2.27) takes a JPEG's Huffman table of more than 256 codes and writes the codes
# past the table's arrays, over the decoder's other state: the copy the build uses refuses such a
# table, as later versions of stb_image do.
file(READ /usr/include/stb/stb_image.h stb_image_text)
set(huffman_counts_read "               n += sizes[i];\n            }\n            L -= 17;\n")
string(FIND "${stb_image_text}" "if(n > 256) return stbi__err(\"bad DHT header\"" huffman_counts_checked)
if(huffman_counts_checked EQUAL -1)
  string(FIND "${stb_image_text}" "${huffman_counts_read}" huffman_counts_found)
  if(huffman_counts_found EQUAL -1)
    message(FATAL_ERROR "stb/stb_image.h: the Huffman table's reading has changed; check that it refuses more than 256 codes")
  endif()
  string(REPLACE "${huffman_counts_read}"
                 "${huffman_counts_read}            if (n > 256) return stbi__err(\"bad DHT header\",\"Corrupt JPEG\");\n"
                 stb_image_text "${stb_image_text}")
endif()
# Written only when it changes, so that configuring again rebuilds nothing.
file(WRITE ${QW_STB_INCLUDE}/stb_image.h.new "${stb_image_text}")
file(COPY_FILE ${QW_STB_INCLUDE}/stb_image.h.new ${QW_STB_INCLUDE}/stb/stb_image.h ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /usr/include/stb/stb_image.h)
add_library(qw_stb INTERFACE)
target_include_directories(qw_stb SYSTEM INTERFACE ${QW_STB_INCLUDE})
