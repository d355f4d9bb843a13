(define x 5)
