"""The same dialogue as remove-elements, as a short Python script would do it."""
import sys

tokens = sys.stdin.buffer.read().split()
count = int(tokens[0])
elements = tokens[1 : 1 + max(count, 0)]
target = int(tokens[1 + max(count, 0)])
out = sys.stdout
out.write("enter the length of array\nEnter elements: \nEnter Element to be deleted\n")
out.write("".join(str(e) + "  " for e in map(int, elements) if e != target))
