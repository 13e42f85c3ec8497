# Packs a folder into a zip archive and writes it as a C++ table of embedded module resources, or,
# for an OUTPUT ending in ".rc", as a Windows resource script for windres.
# Run as: cmake -DRESOURCE_DIR=<folder> -DTYPE=ZIP -DNAME=LIBKRTRES -DOUTPUT=<file.cpp|file.rc> -P PackResources.cmake
#
# The archive is written here rather than by an archiver so that its layout is the one the engine's
# zip reader accepts: every entry stored (method 0) with its sizes and CRC-32 in the local header
# (no data descriptors), each directory as its own entry ending in '/' directly followed by its
# contents, entries in sorted order, one fixed time stamp (1980-01-01 00:00), no comment.
# Files and folders whose names begin with '.' are left out.

cmake_minimum_required(VERSION 3.25)

foreach(var RESOURCE_DIR TYPE NAME OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "PackResources: ${var} is not set")
    endif()
endforeach()

# Little-endian hex digits of value in bytes bytes.
function(hex_le value bytes out)
    set(text "")
    math(EXPR last "${bytes} - 1")
    foreach(i RANGE ${last})
        math(EXPR b "(${value} >> (8 * ${i})) & 255" OUTPUT_FORMAT HEXADECIMAL)
        string(SUBSTRING "${b}" 2 -1 b)
        string(LENGTH "${b}" n)
        if(n EQUAL 1)
            set(b "0${b}")
        endif()
        string(APPEND text "${b}")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# CRC-32 (polynomial 0xEDB88320) of a hex string.
set(crc_table "")
foreach(n RANGE 255)
    set(c ${n})
    foreach(k RANGE 7)
        math(EXPR low "${c} & 1")
        if(low)
            math(EXPR c "(${c} >> 1) ^ 0xEDB88320")
        else()
            math(EXPR c "${c} >> 1")
        endif()
    endforeach()
    list(APPEND crc_table ${c})
endforeach()

function(crc32_hex hex out)
    set(crc 4294967295)
    string(REGEX MATCHALL ".." bytes "${hex}")
    foreach(b IN LISTS bytes)
        math(EXPR idx "(${crc} ^ 0x${b}) & 255")
        list(GET crc_table ${idx} t)
        math(EXPR crc "${t} ^ (${crc} >> 8)")
    endforeach()
    math(EXPR crc "${crc} ^ 4294967295")
    set(${out} ${crc} PARENT_SCOPE)
endfunction()

set(zip "")          # local headers and data, as hex
set(central "")      # central directory, as hex
set(entry_count 0)
set(dos_time 0)      # 00:00:00
set(dos_date 33)     # 1980-01-01: day 1, month 1, year 0

# Appends one entry: archive path (directories end in '/') and its content as hex.
function(add_entry path hex)
    string(LENGTH "${zip}" zip_chars)
    math(EXPR offset "${zip_chars} / 2")
    string(LENGTH "${hex}" hex_chars)
    math(EXPR size "${hex_chars} / 2")
    if(size GREATER 0)
        crc32_hex("${hex}" crc)
    else()
        set(crc 0)
    endif()
    string(HEX "${path}" name_hex)
    string(LENGTH "${path}" name_length)
    if(path MATCHES "/$")
        set(needed 20)
        set(attributes 16)  # the MS-DOS directory attribute
    else()
        set(needed 10)
        set(attributes 0)
    endif()
    hex_le(${needed} 2 h_needed)
    hex_le(${dos_time} 2 h_time)
    hex_le(${dos_date} 2 h_date)
    hex_le(${crc} 4 h_crc)
    hex_le(${size} 4 h_size)
    hex_le(${name_length} 2 h_name_length)
    hex_le(${attributes} 4 h_attributes)
    hex_le(${offset} 4 h_offset)
    # local header: signature, version needed, flags, method, time, date, crc, sizes, name and extra lengths
    string(APPEND zip "504b0304${h_needed}00000000${h_time}${h_date}${h_crc}${h_size}${h_size}${h_name_length}0000"
        "${name_hex}${hex}")
    # central header: signature, made by (2.0, MS-DOS), the local fields, extra, comment, disk,
    # internal and external attributes, local header offset
    string(APPEND central "504b01021400${h_needed}00000000${h_time}${h_date}${h_crc}${h_size}${h_size}"
        "${h_name_length}0000000000000000${h_attributes}${h_offset}${name_hex}")
    math(EXPR count "${entry_count} + 1")
    set(zip "${zip}" PARENT_SCOPE)
    set(central "${central}" PARENT_SCOPE)
    set(entry_count ${count} PARENT_SCOPE)
endfunction()

# Adds the entries of one folder (archive prefix ends in '/' or is empty), depth first.
function(add_folder folder prefix)
    file(GLOB children RELATIVE "${folder}" LIST_DIRECTORIES true "${folder}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(child MATCHES "^\\.")
            continue()
        endif()
        if(IS_DIRECTORY "${folder}/${child}")
            add_entry("${prefix}${child}/" "")
            add_folder("${folder}/${child}" "${prefix}${child}/")
        else()
            file(READ "${folder}/${child}" content HEX)
            add_entry("${prefix}${child}" "${content}")
        endif()
    endforeach()
    set(zip "${zip}" PARENT_SCOPE)
    set(central "${central}" PARENT_SCOPE)
    set(entry_count ${entry_count} PARENT_SCOPE)
endfunction()

add_folder("${RESOURCE_DIR}" "")

string(LENGTH "${zip}" zip_chars)
math(EXPR central_offset "${zip_chars} / 2")
string(LENGTH "${central}" central_chars)
math(EXPR central_size "${central_chars} / 2")
hex_le(${entry_count} 2 h_count)
hex_le(${central_size} 4 h_central_size)
hex_le(${central_offset} 4 h_central_offset)
# end record: signature, this disk, directory disk, entries here, entries in all, directory size and
# offset, comment length
set(archive "${zip}${central}504b050600000000${h_count}${h_count}${h_central_size}${h_central_offset}0000")
string(LENGTH "${archive}" archive_chars)
math(EXPR archive_size "${archive_chars} / 2")

if(OUTPUT MATCHES "\\.rc$")
    # A user-defined resource whose data are strings of "\xNN" escapes, 32 bytes to a line: windres
    # writes the bytes of such strings as they are, without a terminating NUL.
    string(REGEX REPLACE "(..)" "\\\\x\\1" body "${archive}")
    string(REPEAT "\\\\x.." 32 thirtytwo)
    string(REGEX REPLACE "(${thirtytwo})" "\\1\"\n    \"" body "${body}")
    set(text "// Embedded module resources, generated from resources/ by cmake/PackResources.cmake: do not edit.
${NAME} ${TYPE}
BEGIN
    \"${body}\"
END
")
else()
    # The C++ table: 16 bytes to a line.
    string(REGEX REPLACE "(..)" "0x\\1," body "${archive}")
    string(REPEAT "0x..," 16 sixteen)  # CMake's regular expressions have no {n}
    string(REGEX REPLACE "(${sixteen})" "\\1\n    " body "${body}")
    set(text "// Embedded module resources, generated from resources/ by cmake/PackResources.cmake: do not edit.
#include \"core/ModuleResourceTable.h\"

namespace {
alignas(16) const uint8_t kBlob0[${archive_size}] = {
    ${body}
};
const ModuleResourceEntry kEntries[] = {
    {\"${TYPE}\", \"${NAME}\", kBlob0, ${archive_size}u},
};
}  // namespace

const ModuleResourceSection kModuleResourceSection = {kEntries, 1u};
")
endif()
set(current "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" current)
endif()
if(NOT current STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
