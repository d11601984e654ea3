# cmake -DMESSAGE=TEXT -P fail.cmake: fails with the message, for a test that
# cannot run.
message(FATAL_ERROR "${MESSAGE}")
