; primes.lisp: prime numbers by trial division.

(define (quotient a b) (if (< a b) 0 (+ 1 (quotient (- a b) b))))
(define (remainder a b) (if (< a b) a (remainder (- a b) b)))

; Whether some number from d up to the square root of n divides n.
(define (divisor n d) (cond ((< n (* d d)) #f) ((= (remainder n d) 0) #t) (#t (divisor n (+ d 1)))))
(define (prime n) (if (< n 2) #f (not (divisor n 2))))
(prime 97)
(prime 91)

; The primes from a to b, in order.
(define (primes a b) (cond ((< b a) nil) ((prime a) (cons a (primes (+ a 1) b))) (#t (primes (+ a 1) b))))
(primes 1 60)

; The prime factors of n, smallest first, trying divisors from d up.
(define (factors n d) (cond ((< n 2) nil) ((< n (* d d)) (cons n nil)) ((= (remainder n d) 0) (cons d (factors (quotient n d) d))) (#t (factors n (+ d 1)))))
(factors 360 2)
(factors 9973 2)
(factors 1001 2)
