# Checks, once every folder has defined its targets, that the libraries of the domain
# folders link only downward: none of them links a target of a QML module (qml/), of
# the screens, of the application or of the development tools. A QML module registers
# the classes of a domain library; when a domain library needs a type that lives in a
# module, the type belongs in a library below both.

set(HALVORA_UPPER_FOLDERS_PATTERN "^(qml|screens|app|tools)(/|$)")

# The targets that folder and its subfolders define.
function(halvora_targets_under folder out_var)
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        halvora_targets_under("${subfolder}" sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# The folder, relative to the source tree, that defines the target; empty for what is
# no target of this build (a plain library name, a generator expression, an import).
function(halvora_target_folder target out_var)
    set(folder "")
    if(TARGET "${target}")
        get_target_property(aliased "${target}" ALIASED_TARGET)
        if(aliased)
            set(target "${aliased}")
        endif()
        get_target_property(imported "${target}" IMPORTED)
        if(NOT imported)
            get_target_property(dir "${target}" SOURCE_DIR)
            file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
        endif()
    endif()
    set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()

# Fails the configuration at the first library of the given domain folders that links
# a target of an upper folder.
function(halvora_check_downward_links)
    foreach(folder IN LISTS ARGN)
        if(folder MATCHES "${HALVORA_UPPER_FOLDERS_PATTERN}"
           OR NOT EXISTS "${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt")
            continue()
        endif()
        halvora_targets_under("${CMAKE_SOURCE_DIR}/${folder}" targets)
        foreach(target IN LISTS targets)
            get_target_property(links "${target}" LINK_LIBRARIES)
            get_target_property(interface_links "${target}" INTERFACE_LINK_LIBRARIES)
            foreach(link IN LISTS links interface_links)
                # Private links of a static library show up as $<LINK_ONLY:name>.
                string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]+)>$" "\\1" link "${link}")
                halvora_target_folder("${link}" link_folder)
                if(link_folder MATCHES "${HALVORA_UPPER_FOLDERS_PATTERN}")
                    message(FATAL_ERROR "${target} (${folder}/) links ${link} of ${link_folder}/, "
                        "a folder above it: move what it needs into a library below both.")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
