Minimize
 1.5e308 x + [ 1.5e308 x * y ] / 2 - 1e400
Subject To
 c1: 1.5e308 x + 1.5e308 x + y <= 1e400
Binaries
 x y
End
