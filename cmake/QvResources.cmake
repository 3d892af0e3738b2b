# Resources: containers written by the build (such as the product's
# "ProductResources.dll") and resources compiled into our own programs and
# shared libraries. The format is described in docs/resources.md; the qvrc
# tool (platform/tools/qvrc) writes both from a manifest made here.
#
# Entries, in any number and order:
#   FILE <type> <name> <path>     the file's bytes (a relative path is taken
#                                 from the current source folder)
#   TEXT <type> <name> <text>     the text's UTF-8 bytes
#   STRING <id> <text>            a string of the string tables (LoadStringW)
#   BITMAP <name> <path>          a .bmp file as an RT_BITMAP (without its
#                                 file header)
#   ICON <name> <path>            an .ico file as an RT_GROUP_ICON and one
#                                 RT_ICON per image
# <type> is RT_BITMAP, RT_ICON, RT_RCDATA ... (RT_<NAME> of a standard type),
# a number, or a name such as PNG; <name> is a number or a name.
#
# qv_add_resource_container(<target> OUTPUT <file> [DEPENDS ...] <entries>...)
#   A custom target that writes the container file <file>.
# qv_target_resources(<target> <entries>...)
#   Compiles the resources into <target> (a program or shared library); may be
#   called more than once.
# qv_add_version_resource(<target> VERSION a.b.c.d [COMPANY <text>]
#                         [DESCRIPTION <text>] [PRODUCT <text>]
#                         [STRINGS <key> <value> ...])
#   Compiles a version resource into <target>: file and product version
#   a.b.c.d, and the texts as CompanyName, FileDescription, ProductName,
#   FileVersion, ProductVersion, OriginalFilename.

function(_qv_resource_hex out text)
  string(HEX "${text}" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# Turns the entry arguments into manifest lines (in ${out}) and the files
# they read (in ${out}_FILES).
function(_qv_resource_manifest out)
  set(lines "")
  set(files "")
  set(args ${ARGN})
  list(LENGTH args count)
  set(i 0)
  while(i LESS count)
    list(GET args ${i} kind)
    if(kind STREQUAL "FILE" OR kind STREQUAL "TEXT")
      math(EXPR last "${i} + 3")
      if(last GREATER_EQUAL count)
        message(FATAL_ERROR "${kind} needs a type, a name and a value")
      endif()
      math(EXPR a "${i} + 1")
      math(EXPR b "${i} + 2")
      list(GET args ${a} type)
      list(GET args ${b} name)
      list(GET args ${last} value)
      if(kind STREQUAL "FILE")
        get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND files "${value}")
      endif()
      _qv_resource_hex(type "${type}")
      _qv_resource_hex(name "${name}")
      _qv_resource_hex(value "${value}")
      string(TOLOWER "${kind}" word)
      string(APPEND lines "${word}\t${type}\t${name}\t${value}\n")
      math(EXPR i "${i} + 4")
    elseif(kind STREQUAL "BITMAP" OR kind STREQUAL "ICON")
      math(EXPR last "${i} + 2")
      if(last GREATER_EQUAL count)
        message(FATAL_ERROR "${kind} needs a name and a file")
      endif()
      math(EXPR a "${i} + 1")
      list(GET args ${a} name)
      list(GET args ${last} value)
      get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND files "${value}")
      _qv_resource_hex(name "${name}")
      _qv_resource_hex(value "${value}")
      string(TOLOWER "${kind}" word)
      string(APPEND lines "${word}\t${name}\t${value}\n")
      math(EXPR i "${i} + 3")
    elseif(kind STREQUAL "STRING")
      math(EXPR last "${i} + 2")
      if(last GREATER_EQUAL count)
        message(FATAL_ERROR "STRING needs an id and a text")
      endif()
      math(EXPR a "${i} + 1")
      list(GET args ${a} id)
      list(GET args ${last} value)
      _qv_resource_hex(id "${id}")
      _qv_resource_hex(value "${value}")
      string(APPEND lines "string\t${id}\t${value}\n")
      math(EXPR i "${i} + 3")
    else()
      message(FATAL_ERROR "unknown resource entry '${kind}' (FILE, TEXT, STRING, BITMAP or ICON)")
    endif()
  endwhile()
  set(${out} "${lines}" PARENT_SCOPE)
  set(${out}_FILES "${files}" PARENT_SCOPE)
endfunction()

function(_qv_write_manifest path content)
  file(CONFIGURE OUTPUT "${path}" CONTENT "${content}" @ONLY)
endfunction()

function(qv_add_resource_container target)
  cmake_parse_arguments(R "" "OUTPUT" "DEPENDS" ${ARGN})
  if(NOT R_OUTPUT)
    message(FATAL_ERROR "qv_add_resource_container(${target}) needs an OUTPUT")
  endif()
  _qv_resource_manifest(lines ${R_UNPARSED_ARGUMENTS})
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.qvrc")
  _qv_write_manifest("${manifest}" "${lines}")
  add_custom_command(OUTPUT "${R_OUTPUT}"
    COMMAND qvrc container "${manifest}" "${R_OUTPUT}"
    DEPENDS qvrc "${manifest}" ${lines_FILES} ${R_DEPENDS}
    COMMENT "Writing resource container ${R_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${R_OUTPUT}")
endfunction()

function(_qv_compile_manifest target lines files)
  get_property(index TARGET ${target} PROPERTY QV_RESOURCE_COUNT)
  if(NOT index)
    set(index 0)
  endif()
  math(EXPR next "${index} + 1")
  set_property(TARGET ${target} PROPERTY QV_RESOURCE_COUNT ${next})
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${index}.qvrc")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${index}.cpp")
  _qv_write_manifest("${manifest}" "${lines}")
  add_custom_command(OUTPUT "${source}"
    COMMAND qvrc source "${manifest}" "${source}"
    DEPENDS qvrc "${manifest}" ${files}
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
endfunction()

function(qv_target_resources target)
  _qv_resource_manifest(lines ${ARGN})
  _qv_compile_manifest(${target} "${lines}" "${lines_FILES}")
endfunction()

function(qv_add_version_resource target)
  cmake_parse_arguments(V "" "VERSION;COMPANY;DESCRIPTION;PRODUCT" "STRINGS" ${ARGN})
  if(NOT V_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "qv_add_version_resource(${target}) needs VERSION a.b.c.d")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(kind dll)
    set(file_name "${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  else()
    set(kind app)
    set(file_name "${target}")
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(output_name)
    set(file_name "${output_name}")
  endif()
  set(strings
    FileVersion "${V_VERSION}" ProductVersion "${V_VERSION}" OriginalFilename "${file_name}")
  if(V_COMPANY)
    list(APPEND strings CompanyName "${V_COMPANY}")
  endif()
  if(V_DESCRIPTION)
    list(APPEND strings FileDescription "${V_DESCRIPTION}")
  endif()
  if(V_PRODUCT)
    list(APPEND strings ProductName "${V_PRODUCT}")
  endif()
  list(APPEND strings ${V_STRINGS})
  _qv_resource_hex(version "${V_VERSION}")
  _qv_resource_hex(kind "${kind}")
  set(lines "version\t${version}\t${kind}\n")
  list(LENGTH strings count)
  set(i 0)
  while(i LESS count)
    math(EXPR j "${i} + 1")
    list(GET strings ${i} key)
    list(GET strings ${j} value)
    _qv_resource_hex(key "${key}")
    _qv_resource_hex(value "${value}")
    string(APPEND lines "versionstring\t${key}\t${value}\n")
    math(EXPR i "${i} + 2")
  endwhile()
  _qv_compile_manifest(${target} "${lines}" "")
endfunction()

# qv_add_product_version(<target> DESCRIPTION <text>)
#   The product's version (the project's version, build 0) and company on one
#   of our own programs or libraries.
function(qv_add_product_version target)
  cmake_parse_arguments(P "" "DESCRIPTION" "" ${ARGN})
  qv_add_version_resource(${target}
    VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0"
    COMPANY "Quorvel" PRODUCT "Quorvel" DESCRIPTION "${P_DESCRIPTION}")
endfunction()
