# Turns a script of the current folder into a string literal, so that
#     constexpr std::string_view kScript =
#     #include "name.kob.inc"
#         ;
# gives the program its text.
function(kob_embed_script script)
    file(READ ${script} text)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/${script}.inc CONTENT "R\"kob(@text@)kob\"\n" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
endfunction()
