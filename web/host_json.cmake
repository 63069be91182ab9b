# The JSON library is header-only, so the WebAssembly build takes the host's package (Debian's
# nlohmann-json3-dev). Its headers are seen through a folder that holds them alone: the host's
# include folder itself would put the host's C library in front of the toolchain's.
find_package(nlohmann_json 3 REQUIRED CONFIG NO_CMAKE_FIND_ROOT_PATH)
get_target_property(KV_JSON_DIRS nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_path(KV_JSON_INCLUDE nlohmann/json.hpp PATHS ${KV_JSON_DIRS} NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(KV_JSON_ROOT ${CMAKE_BINARY_DIR}/include-of/nlohmann_json)
file(MAKE_DIRECTORY ${KV_JSON_ROOT})
file(CREATE_LINK ${KV_JSON_INCLUDE}/nlohmann ${KV_JSON_ROOT}/nlohmann SYMBOLIC)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                              ${KV_JSON_ROOT})
