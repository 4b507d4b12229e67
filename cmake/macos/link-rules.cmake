# Loaded after CMake's Darwin rules: MODULE targets link through link-bundle.sh.
set(CMAKE_CXX_CREATE_SHARED_MODULE
    "\"${SPLX_MACOS_LINK}\" \"${SPLX_MACOS_TOOLS}\" ${SPLX_MACOS_TARGET} <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
