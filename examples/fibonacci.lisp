; fibonacci.lisp: the same sequence three ways, from slow to fast.

; Straight from the definition: two recursive calls per step.
(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(fib 10)
(fib 20)

; Carrying the last two numbers along: one call per step.
(define (fibiter a b n) (if (= n 0) a (fibiter b (+ a b) (- n 1))))
(define (fastfib n) (fibiter 0 1 n))
(fastfib 20)
(fastfib 46)

; The first numbers of the sequence, built from the end.
(define (fibs n) (if (< n 0) nil (cons (fastfib n) (fibs (- n 1)))))
(fibs 15)
