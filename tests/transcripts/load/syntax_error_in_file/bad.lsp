(define a 1)
(car
