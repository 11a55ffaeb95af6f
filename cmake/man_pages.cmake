# The manual pages as installed: @BINDIR@ in their examples becomes the
# directory the programs are installed in, so that a crontab line copied from
# a page names the programs where they are. Included by the build (the pages
# that the tests render) and by the install step (the pages it installs, for
# the prefix given to it then).
function(wp_fill_man_page source target bindir)
  file(READ ${source} text)
  string(REPLACE "@BINDIR@" "${bindir}" text "${text}")
  file(WRITE ${target} "${text}")
endfunction()
