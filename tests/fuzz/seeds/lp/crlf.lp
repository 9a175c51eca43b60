min
 [ x ^ 2 ] / 2
st
bin
 x
end