(define a 1)
(quit)
(define b 2)
