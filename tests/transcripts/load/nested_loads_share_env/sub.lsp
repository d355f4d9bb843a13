(define y 10)
(define z (+ y 1))
