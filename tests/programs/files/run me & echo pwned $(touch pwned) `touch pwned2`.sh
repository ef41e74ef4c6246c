#!/bin/sh
# Records its arguments in its working directory.
printf "%s|" "$@" > args.tmp
mv args.tmp args.txt
