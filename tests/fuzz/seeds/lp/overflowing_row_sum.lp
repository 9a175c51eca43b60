Minimize
 1.5e308 x + [ 1.5e308 x * y ] / 2 - 410e0
Subject To
 c1: 1.5e308 v + 1.5e308 x + y <= 0e400
Binaries
 x y
End
