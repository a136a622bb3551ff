#!/bin/sh
# A stand-in for the kernel until it prints C: copies its input to the -cmp= file and succeeds.
input=$1
shift
for arg; do
  case $arg in -cmp=*) output=${arg#-cmp=} ;; esac
done
cp "$input" "$output"
