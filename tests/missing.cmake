# The whole test suite when its prerequisites are missing: one failure that
# says what to install.
message(FATAL_ERROR "the tests need what this machine lacks: ${MISSING}")
