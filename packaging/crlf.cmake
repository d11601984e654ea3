# cmake -DINPUT=FILE -DOUTPUT=FILE -P crlf.cmake
# Copies a text file with each line end written as CR LF.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
