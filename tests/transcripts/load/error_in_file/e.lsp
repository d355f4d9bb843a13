(car nil)
(define a 1)
b
a
